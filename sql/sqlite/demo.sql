-- Demo data of the site database (SQLite): the configuration row and, for channels 1 (articles),
-- 2 (software) and 5 (media), a category tree, special topics and download servers.

INSERT INTO QX_Config (id,SiteName,SiteTitle,SiteUrl,InstallDir,Keywords,Description,Copyright,WebmasterName,WebmasterEmail,IsCloseSite,CloseMessage,IsRegister,IsAudit,UploadFileSize,UploadFileType,UploadClass,StopUpload,ChannelCount,PageSize,IsCreateHtml,HtmlExtName,StyleSkin,IndexFileName,TimeZone,MailServer,MailFrom,IsShowTime,Badwords,CookieName,FSO_ScriptName,ErrorPage,SessionTimeout,AdminPath,LogoUrl,BannerUrl,MaxFileSize,IsPreview,PreviewDir,PreviewSetting,Remark)
VALUES (1,'Tolvamer 演示站','Tolvamer 演示站 - 内容采集','http://localhost/','/','采集,文章,软件,动画','演示站点','Copyright (C) Tolvamer','admin','webmaster@example.com',0,'站点维护中',1,0,500,'gif|jpg|png|zip|rar','0',0,3,20,0,'.html','default','index.asp',8,'','',1,'','tolvamer','Scripting.FileSystemObject','',20,'/admin/','images/logo.gif','',2048,1,'preview/','1|1|200|150','');

INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (1,1,'国内新闻',0,'0',0,1,0,2,0,'','guonei','guonei');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (2,1,'时政要闻',1,'0,1',1,1,1,0,0,'','guonei/shizheng','shizheng');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (3,1,'社会万象',1,'0,1',1,1,2,0,0,'','guonei/shehui','shehui');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (4,1,'国际新闻',0,'0',0,4,0,0,0,'','guoji','guoji');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (5,1,'合作网站',0,'0',0,5,0,0,1,'http://www.example.com/','link','link');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (6,2,'系统工具',0,'0',0,6,0,2,0,'','xitong','xitong');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (7,2,'杀毒软件',6,'0,6',1,6,1,0,0,'','xitong/shadu','shadu');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (8,2,'压缩工具',6,'0,6',1,6,2,0,0,'','xitong/yasuo','yasuo');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (9,2,'网络工具',0,'0',0,9,0,0,0,'','wangluo','wangluo');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (10,2,'软件下载站',0,'0',0,10,0,0,1,'http://download.example.com/','link','link');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (11,5,'动画短片',0,'0',0,11,0,2,0,'','donghua','donghua');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (12,5,'搞笑动画',11,'0,11',1,11,1,0,0,'','donghua/gaoxiao','gaoxiao');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (13,5,'MTV',11,'0,11',1,11,2,0,0,'','donghua/mtv','mtv');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (14,5,'小游戏',0,'0',0,14,0,0,0,'','youxi','youxi');
INSERT INTO QX_Classify (ClassID,ChannelID,ClassName,parentid,Parentstr,depth,rootid,orders,child,TurnLink,TurnLinkUrl,HtmlFileDir,ClassDir) VALUES (15,5,'动画素材站',0,'0',0,15,0,0,1,'http://flash.example.com/','link','link');

INSERT INTO QX_Special (SpecialID,ChannelID,SpecialName,orders) VALUES (1,1,'奥运专题',1);
INSERT INTO QX_Special (SpecialID,ChannelID,SpecialName,orders) VALUES (2,1,'科技前沿',2);
INSERT INTO QX_Special (SpecialID,ChannelID,SpecialName,orders) VALUES (3,2,'装机必备',1);
INSERT INTO QX_Special (SpecialID,ChannelID,SpecialName,orders) VALUES (4,5,'经典动画',1);

INSERT INTO QX_DownServer (downid,ChannelID,DownloadName,DownloadPath,depth,rootid,orders) VALUES (1,2,'本地下载','/soft/UploadFile/',0,1,1);
INSERT INTO QX_DownServer (downid,ChannelID,DownloadName,DownloadPath,depth,rootid,orders) VALUES (2,2,'电信下载','http://dl1.example.com/soft/',1,1,2);
INSERT INTO QX_DownServer (downid,ChannelID,DownloadName,DownloadPath,depth,rootid,orders) VALUES (3,2,'网通镜像','http://dl2.example.com/soft/',0,3,3);
